# Fish completion for dorv: the global options stand before the group wyl,
# which holds the command update-image with its own options and the commands
# describe-service and describe-baseline, which look at the service.

# Where the words before the cursor stand: root, wyl, update-image or
# describe. An option's value is no group or command.
function __dorv_level
    set -l level root
    set -l value_next 0
    for word in (commandline -opc)[2..-1]
        if test $value_next = 1
            set value_next 0
            continue
        end
        switch $level:$word
            case root:--ak root:--sk root:--region root:--profile
                set value_next 1
            case update-image:--wait-timeout update-image:--output update-image:--progress describe:--output
                set value_next 1
            case root:wyl
                set level wyl
            case wyl:update-image
                set level update-image
            case wyl:describe-service wyl:describe-baseline
                set level describe
        end
    end
    echo $level
end

complete -c dorv -f
set -l root 'test (__dorv_level) = root'
complete -c dorv -n $root -l ak -x -d 'Access key ID (default: $ZELMORA_ACCESS_KEY_ID)'
complete -c dorv -n $root -l sk -x -d 'Secret access key (default: $ZELMORA_SECRET_ACCESS_KEY)'
complete -c dorv -n $root -l region -x -d 'Region of the service (default: $ZELMORA_REGION, else cn-beijing)'
complete -c dorv -n $root -l profile -x -d 'Profile of the credentials file (default: $ZELMORA_PROFILE, else default)'
complete -c dorv -n $root -l verbose -d 'Also print the configurations and a debug log'
complete -c dorv -n $root -l help -d 'Print the help and exit'
complete -c dorv -n $root -l version -d 'Print the version and exit'
complete -c dorv -n $root -a wyl -d 'The confidential container service'
complete -c dorv -n 'test (__dorv_level) = wyl' -a update-image -d 'Move a service to a new image'
complete -c dorv -n 'test (__dorv_level) = wyl' -a describe-service -d 'Print the configuration of a service'
complete -c dorv -n 'test (__dorv_level) = wyl' -a describe-baseline -d 'Print the baseline value of an image, or its state'
complete -c dorv -n 'not test (__dorv_level) = root' -l help -d 'Print the help and exit'
set -l update_image 'test (__dorv_level) = update-image'
complete -c dorv -n $update_image -l wait-timeout -x -d 'Give up the baseline wait after this long (0: no limit)'
complete -c dorv -n $update_image -l output -x -a 'text json' -d 'What standard output carries'
complete -c dorv -n $update_image -l progress -x -a 'auto plain none' -d 'How the baseline wait is shown'
complete -c dorv -n $update_image -l dry-run -d 'Fetch the configuration and print what would be sent'
complete -c dorv -n $update_image -l require-baseline -d 'Send no update unless a new baseline was registered'
complete -c dorv -n 'test (__dorv_level) = describe' -l output -x -a 'text json' -d 'What standard output carries'
